% ─────────────────────────────────────────────────────────────────────────
% weights.lp — what the solver prefers among the valid completions.
%
% Every soft warning is an atom warning(Key,Object). A key is weighted by one
% warning_weight(Key,Constant) fact; the single minimise statement below adds
% the weight of each distinct weighted warning once. A key without a weight
% fact takes no part in the optimisation.
% ─────────────────────────────────────────────────────────────────────────

% ── Weight constants ─────────────────────────────────────────────────────
#const avoid_empty_field_weight = 0.
#const avoid_all_spatial_channel_empty_weight = 8.
#const avoid_generated_channels_weight = 2.
#const avoid_generated_colorPalettes_weight = 1.
#const avoid_singleton_channels_weight = 2.
#const avoid_using_id_labeled_channels_weight = 1.
#const avoid_using_discrete_with_high_cardinality_weight = 1.
#const integer_interpreted_discrete_weight = 1.
#const cp_diverging_for_continuous_chan_weight = 1.
#const cp_diverging_for_discrete_chan_weight = 2.
#const cp_qualitative_for_continuous_chan_weight = 2.
#const cp_sequential_for_discrete_chan_weight = 1.
#const cp_mono_for_data_bound_chan_weight = 3.
#const cp_not_default_weight = 1.
#const mark_color_with_field_not_used_spatially_weight = 1.
#const mark_duplicated_channels_weight = 3.
#const mark_uses_field_with_unique_value_weight = 2.
#const mark_using_metric_on_x_weight = 2.
#const mark_line_x_not_datetime_weight = 1.
#const mark_line_x_not_continuous_weight = 5.
#const mark_line_y_not_continuous_weight = 1.
#const mark_time_not_explicit_weight = 100.
#const mark_position_without_positionnal_channels_weight = 2.
#const mark_w_fields_different_data_sources_weight = 1.
#const scaleType_exponential_weight = 1.
#const scaleType_logarithmic_weight = 2.
#const mark_type_sector_weight = 3.
#const mark_type_parallel_weight = 3.
#const mark_sector_y_non_empty_weight = 2.
#const mark_sector_z_non_empty_weight = 2.
#const sector_y_prefers_count_in_label_weight = 3.
#const mark_bar_color_assigned_before_x_weight = 3.
#const mark_bar_y_not_using_count_weight = 1.
#const mark_histogram_y_non_empty_weight = 5.
#const mark_unigrid_use_discrete_spatial_channels_weight = 1.
#const mark_unigrid_z_non_empty_weight = 5.
#const mark_unigrid_x_empty_weight = 1.
#const mark_unigrid_y_empty_weight = 1.
#const mark_histogram_color_non_empty_weight = 1.
#const coordinates_not_cartesian_weight = 1.
#const mark_box_color_non_empty_weight = 1.
#const mark_box_use_discrete_spatial_channels_weight = 1.
#const mark_box_use_several_continuous_channels_weight = 0.
#const mark_box_continuous_channel_has_only_two_uniques_weight = 1.
#const mark_voxel_color_empty_weight = 1.
#const mark_text_empty_weight = 5.
#const suggested_mark_not_used_weight = 50.
#const vectors_should_have_precise_column_names_weight = 2.
#const medical_palette_used_on_non_voxel_mark_weight = 2.
#const non_medical_palette_used_on_voxel_mark_weight = 2.
#const candle_x_not_datetime_weight = 2.
#const candle_ohlc_different_data_sources_weight = 2.
#const partition_y_empty_weight = 1.

% ── Key → weight ─────────────────────────────────────────────────────────
warning_weight(avoid_empty_field, avoid_empty_field_weight).
warning_weight(avoid_all_spatial_channel_empty, avoid_all_spatial_channel_empty_weight).
warning_weight(avoid_generated_channels, avoid_generated_channels_weight).
warning_weight(avoid_generated_colorPalettes, avoid_generated_colorPalettes_weight).
warning_weight(avoid_singleton_channels, avoid_singleton_channels_weight).
warning_weight(avoid_using_id_labeled_channels, avoid_using_id_labeled_channels_weight).
warning_weight(avoid_using_discrete_with_high_cardinality, avoid_using_discrete_with_high_cardinality_weight).
warning_weight(integer_interpreted_discrete, integer_interpreted_discrete_weight).
warning_weight(cp_diverging_for_continuous_chan, cp_diverging_for_continuous_chan_weight).
warning_weight(cp_diverging_for_discrete_chan, cp_diverging_for_discrete_chan_weight).
warning_weight(cp_qualitative_for_continuous_chan, cp_qualitative_for_continuous_chan_weight).
warning_weight(cp_sequential_for_discrete_chan, cp_sequential_for_discrete_chan_weight).
warning_weight(cp_mono_for_data_bound_chan, cp_mono_for_data_bound_chan_weight).
warning_weight(cp_not_default, cp_not_default_weight).
warning_weight(mark_color_with_field_not_used_spatially, mark_color_with_field_not_used_spatially_weight).
warning_weight(mark_duplicated_fields, mark_duplicated_channels_weight).
warning_weight(mark_uses_field_with_unique_value, mark_uses_field_with_unique_value_weight).
warning_weight(mark_using_metric_on_x, mark_using_metric_on_x_weight).
warning_weight(mark_line_x_not_datetime, mark_line_x_not_datetime_weight).
warning_weight(mark_line_x_not_continuous, mark_line_x_not_continuous_weight).
warning_weight(mark_line_y_not_continuous, mark_line_y_not_continuous_weight).
warning_weight(mark_time_not_explicit, mark_time_not_explicit_weight).
warning_weight(mark_position_without_positionnal_channels, mark_position_without_positionnal_channels_weight).
warning_weight(mark_w_fields_different_data_sources, mark_w_fields_different_data_sources_weight).
warning_weight(scaleType_exponential, scaleType_exponential_weight).
warning_weight(scaleType_logarithmic, scaleType_logarithmic_weight).
warning_weight(mark_type_sector, mark_type_sector_weight).
warning_weight(mark_type_parallel, mark_type_parallel_weight).
warning_weight(mark_sector_y_non_empty, mark_sector_y_non_empty_weight).
warning_weight(mark_sector_z_non_empty, mark_sector_z_non_empty_weight).
warning_weight(sector_y_prefers_count_in_label, sector_y_prefers_count_in_label_weight).
warning_weight(mark_bar_color_assigned_before_x, mark_bar_color_assigned_before_x_weight).
warning_weight(mark_bar_y_not_using_count, mark_bar_y_not_using_count_weight).
warning_weight(mark_histogram_y_non_empty, mark_histogram_y_non_empty_weight).
warning_weight(mark_unigrid_use_discrete_spatial_channels, mark_unigrid_use_discrete_spatial_channels_weight).
warning_weight(mark_unigrid_z_non_empty, mark_unigrid_z_non_empty_weight).
warning_weight(mark_unigrid_x_empty, mark_unigrid_x_empty_weight).
warning_weight(mark_unigrid_y_empty, mark_unigrid_y_empty_weight).
warning_weight(mark_histogram_color_non_empty, mark_histogram_color_non_empty_weight).
warning_weight(coordinates_not_cartesian, coordinates_not_cartesian_weight).
warning_weight(mark_box_color_non_empty, mark_box_color_non_empty_weight).
warning_weight(mark_box_use_discrete_spatial_channels, mark_box_use_discrete_spatial_channels_weight).
warning_weight(mark_box_use_several_continuous_channels, mark_box_use_several_continuous_channels_weight).
warning_weight(mark_box_continuous_channel_has_only_two_uniques, mark_box_continuous_channel_has_only_two_uniques_weight).
warning_weight(mark_voxel_color_empty, mark_voxel_color_empty_weight).
warning_weight(mark_text_empty, mark_text_empty_weight).
warning_weight(suggested_mark_not_used, suggested_mark_not_used_weight).
warning_weight(vectors_should_have_precise_column_names, vectors_should_have_precise_column_names_weight).
warning_weight(medical_palette_used_on_non_voxel_mark, medical_palette_used_on_non_voxel_mark_weight).
warning_weight(non_medical_palette_used_on_voxel_mark, non_medical_palette_used_on_voxel_mark_weight).
warning_weight(candle_x_not_datetime, candle_x_not_datetime_weight).
warning_weight(candle_ohlc_different_data_sources, candle_ohlc_different_data_sources_weight).
warning_weight(partition_y_empty, partition_y_empty_weight).

% ── Shared facts ─────────────────────────────────────────────────────────
spatial(x).
spatial(y).
spatial(z).

metric("count").
metric("sum").
metric("average").
metric("ratio").

rel_generated_warning(x).
rel_generated_warning(y).
rel_generated_warning(z).
rel_generated_warning(color).
rel_generated_warning(time).

% An object (a channel in either form) whose field is named like a position.
label_position(C,x) :- attribute(C,fieldId,F), attribute(F,name,("x";"X";"position_x")).
label_position(C,y) :- attribute(C,fieldId,F), attribute(F,name,("y";"Y";"position_y")).
label_position(C,z) :- attribute(C,fieldId,F), attribute(F,name,("z";"Z";"position_z")).

should_use_positionnal_channels(M) :- mark(M,(point;voxel;meshcell;vector)).

is_id_channel(C) :- attribute(C,label,("id";"ID")).

mark_kind_used(K) :- mark(_,K).

% ── Objective and hard constraint ────────────────────────────────────────
% warning_/3 (rules.lp) is the shown form of a weighted warning, one atom per
% warning(P,Q) with warning_weight(P,W); minimising over it keeps the cost a
% function of the shown atoms, which projective enumeration needs.
#minimize { W,P,Q : warning_(P,Q,W) }.

:- violation(_,_).

% ── General soft warnings ────────────────────────────────────────────────
warning(mark_position_without_positionnal_channels,mark(M,K,REL)) :-
    should_use_positionnal_channels(M), mark(M,K), spatial(REL),
    attribute(mark(M,K),REL,channel(C,T)), channel(C,T),
    not label_position(channel(C,T),REL).

warning(avoid_using_discrete_with_high_cardinality,mark(M,K)) :-
    attribute(mark(M,K),_,channel(C,T)), channel(C,T),
    attribute(channel(C,T),discrete,1),
    attribute(channel(C,T),fieldId,F), attribute(F,distinctCount,DC), DC > 20.

warning(suggested_mark_not_used,K) :- suggested_mark(K), not mark_kind_used(K).

warning(mark_w_fields_different_data_sources,mark(M,K)) :-
    attribute(mark(M,K),R1,channel(C1,T1)), channel(C1,T1),
    attribute(mark(M,K),R2,channel(C2,T2)), channel(C2,T2),
    R1 != R2, (C1,T1) != (C2,T2),
    attribute(channel(C1,T1),dataId,D1), attribute(channel(C2,T2),dataId,D2),
    D1 != D2, D1 != rd(0), D2 != rd(0),
    not mark(M,meshcell).

warning(mark_color_with_field_not_used_spatially,mark(M,K)) :-
    attribute(mark(M,K),color,channel(C1,color)), channel(C1,color),
    spatial(REL), attribute(mark(M,K),REL,channel(C2,numeric)), channel(C2,numeric),
    attribute(channel(C1,color),fieldId,F), attribute(channel(C2,numeric),fieldId,F),
    F != f(0,0).

warning(mark_duplicated_fields,mark_rel(M,REL1,REL2)) :-
    spatial(REL1), spatial(REL2), REL1 < REL2,
    attribute(mark(M,K),REL1,channel(C1,numeric)), channel(C1,numeric),
    attribute(mark(M,K),REL2,channel(C2,numeric)), channel(C2,numeric),
    attribute(channel(C1,numeric),fieldId,F), attribute(channel(C2,numeric),fieldId,F),
    F != f(0,0).

warning(mark_uses_field_with_unique_value,mark(M,K)) :-
    attribute(mark(M,K),_,channel(C,T)), channel(C,T),
    attribute(channel(C,T),fieldId,F), attribute(F,distinctCount,1).

warning(mark_using_metric_on_x,mark(M,K)) :-
    attribute(mark(M,K),x,channel(C,T)), channel(C,T),
    attribute(channel(C,T),label,L), metric(L).

warning(mark_time_not_explicit,channel(C,T)) :-
    attribute(mark(M,K),time,channel(C,T)), channel(C,T),
    attribute(channel(C,T),label,L), L != "FileTimeSteps", L != "EMPTY".

warning(medical_palette_used_on_non_voxel_mark,mark(M,K)) :-
    attribute(mark(M,K),color,channel(C,color)), channel(C,color), K != voxel,
    attribute(channel(C,color),colorPaletteId,P), attribute(P,type,"MEDICAL").

warning(avoid_generated_channels,REL) :-
    rel_generated_warning(REL),
    attribute(mark(M,K),REL,channel(C,T)), channel(C,T),
    not original(channel(C)).

warning(avoid_using_id_labeled_channels,mark(M,K)) :-
    attribute(mark(M,K),_,channel(C,T)), channel(C,T), is_id_channel(channel(C,T)).

% The label-position test reads the channel's one-argument form.
warning(avoid_singleton_channels,channel(C,T)) :-
    channel(C,T),
    attribute(channel(C,T),boundMin,B), attribute(channel(C,T),boundMax,B),
    B != "UNDEFINED", not empty(channel(C,T)),
    spatial(REL), not label_position(channel(C),REL).

warning(integer_interpreted_discrete,channel(C,T)) :-
    channel(C,T), attribute(channel(C,T),fieldId,F), attribute(F,dataType,"INTEGER"),
    attribute(channel(C,T),discrete,1).

warning(avoid_empty_field,REL) :-
    attribute(mark(M,K),REL,channel(C,T)), channel(C,T), empty(channel(C,T)).

warning(avoid_all_spatial_channel_empty,mark(M,K)) :-
    attribute(mark(M,K),x,channel(CX,numeric)), attribute(channel(CX,numeric),fieldId,f(0,0)),
    attribute(mark(M,K),y,channel(CY,numeric)), attribute(channel(CY,numeric),fieldId,f(0,0)),
    attribute(mark(M,K),z,channel(CZ,numeric)), attribute(channel(CZ,numeric),fieldId,f(0,0)).

warning(scaleType_exponential,channel(C,T)) :- channel(C,T), attribute(channel(C,T),scaleType,"EXPONENTIAL").
warning(scaleType_logarithmic,channel(C,T)) :- channel(C,T), attribute(channel(C,T),scaleType,"LOGARITHMIC").

warning(avoid_generated_colorPalettes,P) :-
    attribute(mark(M,K),_,channel(C,color)), channel(C,color),
    attribute(channel(C,color),colorPaletteId,P), not original(P).

% Palette types against the channel's discreteness (channels bound to data only).
warning(cp_sequential_for_discrete_chan,channel(C,color)) :-
    channel(C,color), attribute(channel(C,color),discrete,1),
    attribute(channel(C,color),colorPaletteId,P), attribute(P,type,"SEQUENTIAL"),
    attribute(channel(C,color),fieldId,F), F != f(0,0).
warning(cp_diverging_for_discrete_chan,channel(C,color)) :-
    channel(C,color), attribute(channel(C,color),discrete,1),
    attribute(channel(C,color),colorPaletteId,P), attribute(P,type,"DIVERGING"),
    attribute(channel(C,color),fieldId,F), F != f(0,0).
warning(cp_qualitative_for_continuous_chan,channel(C,color)) :-
    channel(C,color), attribute(channel(C,color),discrete,0),
    attribute(channel(C,color),colorPaletteId,P), attribute(P,type,"QUALITATIVE"),
    attribute(channel(C,color),fieldId,F), F != f(0,0).
warning(cp_diverging_for_continuous_chan,channel(C,color)) :-
    channel(C,color), attribute(channel(C,color),discrete,0),
    attribute(channel(C,color),colorPaletteId,P), attribute(P,type,"DIVERGING"),
    attribute(channel(C,color),fieldId,F), F != f(0,0).
warning(cp_mono_for_data_bound_chan,channel(C,color)) :-
    channel(C,color),
    attribute(channel(C,color),colorPaletteId,P), attribute(P,type,"MONO"),
    attribute(channel(C,color),fieldId,F), F != f(0,0).

warning(cp_not_default,P) :-
    channel(C,color), attribute(channel(C,color),colorPaletteId,P),
    attribute(P,name,_), not original(P).

warning(coordinates_not_cartesian,viz(V)) :-
    viz(V), attribute(V,coordinates,C), C != "CARTESIAN".

% Unweighted: explained to the user, never optimised.
warning(multiple_marks_w_different_channels,mark_rel(M1,M2,REL)) :-
    attribute(mark(M1,K1),REL,channel(C1,T1)), channel(C1,T1),
    attribute(mark(M2,K2),REL,channel(C2,T2)), channel(C2,T2),
    M1 != M2, (C1,T1) != (C2,T2),
    not original(channel(C1,T1)).

description(avoid_using_discrete_with_high_cardinality,"On a mark (generally) we prefer to avoid using discrete channels with high cardinality.").
description(mark_w_fields_different_data_sources,"On a mark (generally) we prefer to use fields/columns/variables that belong to the same data source.").
description(multiple_marks_w_different_channels,"When multiple marks are used in a single visualization, it is preferable that each mark utilizes the same data fields. It is not mandatory.").
description(medical_palette_used_on_non_voxel_mark,"Medical color palettes are specifically designed for volumetric data visualization, such as in medical imaging. They may not be suitable for other types of marks, as they can lead to misinterpretation of the data. It is preferable to use medical color palettes exclusively with voxel marks to ensure accurate and meaningful visual representations.").
description(cp_sequential_for_discrete_chan,"Sequential color palettes are designed to represent ordered data that progresses from low to high values. They typically use a gradient of colors that transition smoothly from one hue to another, making them ideal for visualizing continuous data. However, when applied to discrete channels, sequential color palettes can create confusion, as they may imply a sense of order or progression that does not exist in the data. This can lead to misinterpretation, as viewers may assume that the colors represent a ranking or hierarchy among the discrete categories. Therefore, it is preferable to use qualitative color palettes for discrete channels, as they provide distinct colors for each category without suggesting any inherent order.").
description(cp_diverging_for_discrete_chan,"Diverging color palettes are designed to represent data that has a meaningful midpoint, with colors diverging from this central point to represent values above and below it. They are typically used for continuous data where the midpoint is significant, such as temperature deviations or election results. However, when applied to discrete channels, diverging color palettes can create confusion, as they may imply a sense of balance or opposition between categories that does not exist in the data. This can lead to misinterpretation, as viewers may assume that the colors represent a ranking or hierarchy among the discrete categories. Therefore, it is preferable to use qualitative color palettes for discrete channels, as they provide distinct colors for each category without suggesting any inherent order or opposition.").
description(cp_qualitative_for_continuous_chan,"Qualitative color palettes are designed to represent categorical data, where each category is distinct and does not have an inherent order or ranking. They typically use a set of contrasting colors to differentiate between categories, making them ideal for visualizing discrete data. However, when applied to continuous channels, qualitative color palettes can create confusion, as they may imply that the categories are unrelated or arbitrary, which can detract from the understanding of the underlying data trends. This can lead to misinterpretation, as viewers may struggle to discern patterns or relationships within the continuous data. Therefore, it is preferable to use sequential or diverging color palettes for continuous channels, as they provide a gradient of colors that effectively represent the progression or variation in the data.").
description(cp_diverging_for_continuous_chan,"Diverging color palettes are designed to represent data that has a meaningful midpoint, with colors diverging from this central point to represent values above and below it. They are typically used for continuous data where the midpoint is significant, such as temperature deviations or election results. However, when applied to continuous channels that do not have a meaningful midpoint, diverging color palettes can create confusion, as they may imply a sense of balance or opposition that does not exist in the data. While in this case diverging color palettes can make sense, we are not able to make sure that this is true in this visualization thus we prefer to warn the user about this.").
description(cp_mono_for_data_bound_chan,"Mono color palettes contain a single color and are intended for assigning a fixed color to a mark (e.g. one color per curve). Using a mono palette on a data-bound channel would make all data points the same color, losing the ability to distinguish values.").

% ─────────────────────────────────────────────────────────────────────────
% Soft warnings per mark kind
% ─────────────────────────────────────────────────────────────────────────

% ── Line ─────────────────────────────────────────────────────────────────
warning(mark_line_x_not_datetime,channel(C,T)) :-
    attribute(mark(M,line),x,channel(C,T)), channel(C,T),
    attribute(channel(C,T),fieldId,F), not attribute(F,dataType,"DATETIME").
warning(mark_line_x_not_continuous,channel(C,T)) :-
    attribute(mark(M,line),x,channel(C,T)), channel(C,T), attribute(channel(C,T),discrete,1).
warning(mark_line_y_not_continuous,channel(C,T)) :-
    attribute(mark(M,line),y,channel(C,T)), channel(C,T), attribute(channel(C,T),discrete,1).

% ── Sector ───────────────────────────────────────────────────────────────
warning(mark_type_sector,mark(M,sector)) :- mark(M,sector).
warning(mark_sector_y_non_empty,mark(M,sector)) :-
    attribute(mark(M,sector),y,channel(C,T)), channel(C,T), not empty(channel(C,T)).
% @contains gives 0 when the label lacks "count" in any letter case, or is no text.
warning(sector_y_prefers_count_in_label,mark(M,sector)) :-
    attribute(mark(M,sector),y,channel(C,T)), channel(C,T),
    attribute(channel(C,T),label,Label), @contains(Label,"count") == 0.
warning(mark_sector_z_non_empty,mark(M,sector)) :-
    attribute(mark(M,sector),z,channel(C,T)), channel(C,T), not empty(channel(C,T)).

% ── Box ──────────────────────────────────────────────────────────────────
warning(mark_box_color_non_empty,mark(M,box)) :-
    attribute(mark(M,box),color,channel(C,T)), channel(C,T), not empty(channel(C,T)).
warning(mark_box_use_discrete_spatial_channels,mark(M,box)) :-
    spatial(REL), attribute(mark(M,box),REL,channel(C,T)), channel(C,T),
    attribute(channel(C,T),discrete,1).
% Any two continuous numeric channels of the document, used by the mark or not.
warning(mark_box_use_several_continuous_channels,mark(M,box)) :-
    mark(M,box),
    original(channel(C1,numeric)), attribute(channel(C1,numeric),discrete,0),
    original(channel(C2,numeric)), attribute(channel(C2,numeric),discrete,0),
    C1 != C2.
warning(mark_box_continuous_channel_has_only_two_uniques,mark(M,box)) :-
    spatial(REL), attribute(mark(M,box),REL,channel(C,numeric)), channel(C,numeric),
    attribute(channel(C,numeric),discrete,0),
    attribute(channel(C,numeric),fieldId,F), attribute(F,distinctCount,2).

% ── Bar ──────────────────────────────────────────────────────────────────
warning(mark_bar_color_assigned_before_x,mark(M,bar)) :-
    attribute(mark(M,bar),color,channel(C1,color)), channel(C1,color), original(channel(C1)),
    attribute(mark(M,bar),x,channel(C2,numeric)), channel(C2,numeric), not original(channel(C2)).
warning(mark_bar_y_not_using_count,mark(M,bar)) :-
    attribute(mark(M,bar),y,channel(C,T)), channel(C,T),
    attribute(channel(C,T),label,Label), @contains(Label,"count") == 0.

% ── Histogram ────────────────────────────────────────────────────────────
warning(mark_histogram_y_non_empty,mark(M,histogram)) :-
    attribute(mark(M,histogram),y,channel(C,T)), channel(C,T), not empty(channel(C,T)).
warning(mark_histogram_color_non_empty,mark(M,histogram)) :-
    attribute(mark(M,histogram),color,channel(C,T)), channel(C,T),
    attribute(channel(C,T),fieldId,F), F != f(0,0).

% ── Uniform grid ─────────────────────────────────────────────────────────
warning(mark_unigrid_x_empty,mark(M,unigrid)) :-
    attribute(mark(M,unigrid),x,channel(C,T)), channel(C,T), attribute(channel(C,T),fieldId,f(0,0)).
warning(mark_unigrid_y_empty,mark(M,unigrid)) :-
    attribute(mark(M,unigrid),y,channel(C,T)), channel(C,T), attribute(channel(C,T),fieldId,f(0,0)).
warning(mark_unigrid_z_non_empty,mark(M,unigrid)) :-
    attribute(mark(M,unigrid),z,channel(C,T)), channel(C,T),
    attribute(channel(C,T),fieldId,F), F != f(0,0).
warning(mark_unigrid_use_discrete_spatial_channels,mark(M,unigrid)) :-
    spatial(REL), attribute(mark(M,unigrid),REL,channel(C,T)), channel(C,T),
    attribute(channel(C,T),discrete,1).

% ── Volume ───────────────────────────────────────────────────────────────
warning(mark_voxel_color_empty,mark(M,voxel)) :-
    attribute(mark(M,voxel),color,channel(C,T)), channel(C,T), empty(channel(C,T)).
warning(non_medical_palette_used_on_voxel_mark,mark(M,voxel)) :-
    attribute(mark(M,voxel),color,channel(C,color)), channel(C,color),
    attribute(channel(C,color),colorPaletteId,P), not attribute(P,type,"MEDICAL").

% ── Text ─────────────────────────────────────────────────────────────────
warning(mark_text_empty,mark(M,text)) :-
    spatial(REL), attribute(mark(M,text),REL,channel(C,T)), channel(C,T),
    attribute(channel(C,T),fieldId,f(0,0)).

% ── Candlestick ──────────────────────────────────────────────────────────
warning(candle_x_not_datetime,mark(M,candle)) :-
    attribute(mark(M,candle),x,channel(C,T)), channel(C,T),
    attribute(channel(C,T),fieldId,F), not attribute(F,dataType,"DATETIME").
warning(candle_ohlc_different_data_sources,mark(M,candle)) :-
    attribute(mark(M,candle),y,channel(CY,TY)), channel(CY,TY),
    attribute(mark(M,candle),high,channel(CH,TH)), channel(CH,TH),
    attribute(channel(CY,TY),dataId,DY), attribute(channel(CH,TH),dataId,DH), DY != DH.

% ── Partition ────────────────────────────────────────────────────────────
warning(partition_y_empty,mark(M,partition)) :-
    attribute(mark(M,partition),y,channel(C,T)), channel(C,T), empty(channel(C,T)).

% ── Parallel coordinates ─────────────────────────────────────────────────
warning(mark_type_parallel,mark(M,parallel)) :- mark(M,parallel).

% ── Vector field (field names compare exactly) ───────────────────────────
warning(vectors_should_have_precise_column_names,mark(M,vector,u)) :-
    attribute(mark(M,vector),u,channel(C,numeric)), channel(C,numeric),
    attribute(channel(C,numeric),fieldId,F), not attribute(F,name,"u").
warning(vectors_should_have_precise_column_names,mark(M,vector,v)) :-
    attribute(mark(M,vector),v,channel(C,numeric)), channel(C,numeric),
    attribute(channel(C,numeric),fieldId,F), not attribute(F,name,"v").
warning(vectors_should_have_precise_column_names,mark(M,vector,w)) :-
    attribute(mark(M,vector),w,channel(C,numeric)), channel(C,numeric), not empty(channel(C,numeric)),
    attribute(channel(C,numeric),fieldId,F), not attribute(F,name,"w").

% ── Descriptions ─────────────────────────────────────────────────────────
description(mark_line_x_not_datetime,"Line charts are often used to represent data trends over time. To accurately convey these trends, it is preferable that the x-axis channel is associated with a field of type 'DATETIME'. This ensures that the temporal aspect of the data is properly represented, allowing viewers to easily interpret changes and patterns over time. Using a 'DATETIME' field for the x-axis enhances the clarity and effectiveness of line charts in visualizing time-series data.").
description(mark_line_x_not_continuous,"Line marks typically represent continuous data, such as trends over time or continuous measurements. Using a discrete channel for the x attribute can lead to misinterpretation of the data, as it may suggest distinct categories rather than a continuous flow.").
description(mark_line_y_not_continuous,"Line charts are typically used to represent continuous data, allowing viewers to observe trends and patterns over a range of values. To maintain the integrity and clarity of the visualization, it is preferable that the y-axis channel is continuous. Using a continuous y channel ensures that the data points are connected in a smooth manner, accurately reflecting the underlying trends without abrupt jumps or gaps that can occur with discrete data. This enhances the interpretability of the line chart, making it easier for viewers to understand the relationships within the data.").
description(mark_type_sector,"Pie charts (or sector charts) are a popular way to represent proportions and percentages in a dataset. However, they are poorly effective for comparing values across categories, especially when there are many segments or when the differences between segments are small. In such cases, alternative chart types like bar charts or dot plots may provide a way more clearer and more accurate representation of the data. Generally pie charts are bad and should be avoided.").
description(mark_sector_y_non_empty,"In pie charts, the y attribute is typically not used to represent data, as the size of each sector is determined by the values associated with the x attribute. To maintain the clarity and integrity of the pie chart, it is preferable that the y channel is left empty. This ensures that the focus remains on the proportions represented by the sectors, without introducing unnecessary complexity or confusion that can arise from using a y channel. Leaving the y channel empty helps to preserve the simplicity and effectiveness of pie charts in visualizing categorical data. In a later version we will allow the Y to be used with a continuous value and act as pre-calculated sector angle").
description("sector_y_prefers_count_in_label","Sector marks (pie charts) benefit from having Y attributes mapped to count-based data. Channels with 'count' in their label are preferred for the Y attribute.").
description(mark_sector_z_non_empty,"In pie charts, the z attribute is use to give an additionnal height dimension to a pie chart. But it complexify a lot the visualization. So we prefer to avoid the use of a z channel.").
description(mark_box_use_several_continuous_channels,"In violin/box plots, only one continous variable should be used (on the ordinate for vertical boxplots). Trying to display several continuous variables won't allow you to accurately interpret the data. If one of the variable you mentioned contains a few unique values, you can ask the chatbot to interpret it as a discrete value. **NOTE FOR THE LLM:** Do not display this warning if the user request does not require the use of continuous variables on the same boxplot (i.e., if the user requests multiple plots, if the user requests to choose one variable from among several, etc.).").
description(mark_box_continuous_channel_has_only_two_uniques,"If a variable plotted as a box-and-whisker plot contains only two distinct values, the median will necessarily correspond to one of them, making it impossible to create a meaningful visualization.").
description("mark_bar_y_not_using_count","Bar marks benefit from having Y attributes mapped to count-based data. Channels with 'count' in their label are preferred for the Y attribute.").
description(mark_histogram_y_non_empty,"In histogram charts, the y attribute is typically not used to represent data, as the size of each bar is determined by the values associated with the x attribute. To maintain the clarity and integrity of the histogram, it is preferable that the y channel is left empty. This ensures that the focus remains on the proportions represented by the bars, without introducing unnecessary complexity or confusion that can arise from using a y channel. Leaving the y channel empty helps to preserve the simplicity and effectiveness of histograms in visualizing categorical data. You can use Y if you want to but as of today, in this version, the function used for aggregating Y values is fixed on 'averaging'").
description(mark_histogram_color_non_empty,"In histogram charts, the color attribute can be used to represent multiple histogram inside one dataset. It's a way to split the dataset into several groups. That said it can be tricky to check histogram this way because each subhistogram will tend to overlap. This is why we chose to display each histogram individually.").
description(mark_voxel_color_empty,"Voxel marks have an empty color channel. This is expected behavior since volumetric data uses a RAW field type, and the visualization renderer extracts scalar bounds directly from the file for proper transfer function color mapping.").
description(candle_x_not_datetime,"Candlestick charts typically represent financial data over time. The x-axis should use a DATETIME field for proper temporal ordering.").
description(candle_ohlc_different_data_sources,"All OHLC channels on a candlestick should reference the same data source for consistency.").
description(partition_y_empty,"Partition without values will use count-based sizing. Consider mapping a continuous field to Y for proportional sizing.").
description(mark_type_parallel,"Parallel charts are typically used to visualize relationships between multiple variables. While interesting they look complex and are hard to read.").
